// The audio classes of a bundle, for `check --class all`. The plug-in's code is only ever loaded in
// a child process, so the parent asks a child of its own (the hidden command `list-classes`), which
// loads the bundle and answers with one result line, as a scenario child does.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace korvel {

struct AudioClass {
  std::string id;    // 32 upper-case hexadecimal digits
  std::string name;
  std::string vendor;
  std::string version;
};

// The class as a journal's "class" holds it: "id", "name", "vendor", "version".
Json class_json(const AudioClass& c);

// The class id a scenario child's result names when the class it checked is not the bundle's first
// audio class (its "first_class" is false); the empty text otherwise.
std::string later_class_of(const Json& child_result);

// The bundle's audio classes in factory order, or why they could not be listed (the bundle does not
// load, the child died or gave no answer).
Result<std::vector<AudioClass>> audio_classes(const std::string& bundle);

// `korvel list-classes <bundle>`: the child's side. Answers {"classes": [class_json, ...]} or
// {"error": message} on the result line and ends the process with status 0.
[[noreturn]] void list_classes_child(const std::string& bundle);

namespace class_list_detail {
// The classes of a child's answer, or its error.
Result<std::vector<AudioClass>> classes_of(const Json& answer);
}  // namespace class_list_detail

}  // namespace korvel
