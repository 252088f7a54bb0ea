# cmake -DIN=text -DOUT=source -P embed.cmake: writes the text as a byte array.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from legal_notices.txt; do not edit.\n"
"#include <cstddef>\n"
"namespace cav::build {\n"
"extern const unsigned char kLegalNoticesBytes[];\n"
"extern const std::size_t kLegalNoticesSize;\n"
"const unsigned char kLegalNoticesBytes[] = {\n${bytes}0};\n"
"const std::size_t kLegalNoticesSize = ${size};\n"
"}  // namespace cav::build\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
