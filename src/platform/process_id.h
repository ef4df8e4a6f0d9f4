// The id of the running process, used to name its temporary files and folders.
#pragma once

namespace korvel::platform {

int process_id();

}  // namespace korvel::platform
