#include "faulty/editor.h"

namespace korvel::plugins::faulty {

vst3::IPlugView* make_editor(Controller&, vst3::FIDString) { return nullptr; }

}  // namespace korvel::plugins::faulty
