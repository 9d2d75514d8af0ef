// Alone in its file: see `update_public_key` in update_key.h.
#include "updater/update_key.h"

namespace orva::updater {

std::string_view update_public_key() {
    return k_update_public_key;
}

} // namespace orva::updater
