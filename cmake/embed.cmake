# Turns INPUT into a C++ source defining qf::built_in_page() over its bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE ${OUTPUT} "#include \"web/page.hpp\"\n\nnamespace qf {\nnamespace {\nconstexpr char kPage[] = {${body} 0};\n}\n\nstd::string_view built_in_page() { return {kPage, ${size}}; }\n\n}  // namespace qf\n")
