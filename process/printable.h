// Text from files and paths, made safe to print on a terminal.
//
// Control characters (C0, DEL and the C1 range U+0080..U+009F) and bytes
// that are not valid UTF-8 become \xHH escapes (a C1 character by its code,
// e.g. \x9b); everything else, including valid UTF-8 letters, is kept. So a
// file name or a header line can never move the cursor, change colours or
// end a line of a diagnostic.
#pragma once

#include <string>

namespace fluxskel {

std::string printable(const std::string& text);

}  // namespace fluxskel
