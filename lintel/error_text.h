// The texts the kit shows for its error numbers.
#pragma once

#include <string_view>

namespace lintel {

// The ErrorTextTable row of `number`, else "Undefined error".
std::string_view ErrorText(int number);

}  // namespace lintel
