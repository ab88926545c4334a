/*
 * Maps each message kind to the lowercase name that prefixes headless message lines.
 */
#include "platform/platform.h"

namespace ui {

const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::kInformation: return "information";
    case MessageKind::kStop: return "stop";
    case MessageKind::kAlert: return "alert";
  }
  // Reached only for a value outside the enumerators.
  return "message";
}

}  // namespace ui
