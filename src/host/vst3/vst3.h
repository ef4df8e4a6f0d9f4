// korvel's VST3 interface declarations, all of them.
#pragma once

#include "host/vst3/base.h"
#include "host/vst3/component.h"
#include "host/vst3/controller.h"
#include "host/vst3/object.h"
#include "host/vst3/processor.h"
#include "host/vst3/view.h"
