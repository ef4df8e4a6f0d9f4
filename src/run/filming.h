// The filming pass of `check --video`: after the clean pass, the check runs again with the editor
// open and its pictures and sound kept in a private temporary folder, and the film is made from
// both journals. The verdict is always the clean pass's.
#pragma once

#include <filesystem>

#include "common/json.h"
#include "run/opts.h"

namespace korvel {

// Runs the filming pass for `opts` (whose `video` is set) and makes the film. On success prints
// "evidence video: …" and stores the film's path as "film" in `journal`; otherwise prints
// "korvel: no video: …" on standard error and leaves `journal` as it is.
void film_pass(const Opts& opts, Json& journal);

namespace filming_detail {

// A fresh folder "korvel-verify-shots-{pid}" in the temporary folder, readable only by its owner.
// When that name is already taken (a stale folder, or something another user put there) a fresh
// folder with a random suffix is made instead, so pictures never go where this run did not create.
std::filesystem::path make_picture_folder();

}  // namespace filming_detail
}  // namespace korvel
