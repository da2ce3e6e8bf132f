# SPDX-License-Identifier: GPL-2.0-or-later
# embed_file(TARGET_VAR INPUT SYMBOL): turns a resource file into a C++ source
# defining `extern const std::string_view SYMBOL` with its exact bytes.
function(embed_file out_var input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFileRun.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFileRun.cmake
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
