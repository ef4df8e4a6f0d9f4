// korvel's declarations of the CLAP binary interface, all of them.
#pragma once

#include "host/clap/base.h"
#include "host/clap/extensions.h"
#include "host/clap/plugin.h"
#include "host/clap/process.h"
