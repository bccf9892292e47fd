# hm_embed_bytes(FILE BYTES SIZE): sets BYTES to the file's bytes as C array
# items ("0x3c,0x21,...", sixty a line, each followed by a comma) and SIZE to
# their number. Included by the scripts that embed files in the programs.
function(hm_embed_bytes file bytes_var size_var)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "embedded file ${file} is missing (run scripts/deps to install the page's npm packages)")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Sixty bytes per line keeps the generated source readable by tools.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){60})" "\\1\n" bytes "${bytes}")
  set(${bytes_var} "${bytes}" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()
