# embed_file(<target> <symbol> <input> [BROTLI]): compiles the bytes of <input> into <target> as
# `embedded::<symbol>` (see tools/embed.cpp). The build fails when the input is missing.
function(embed_file target symbol input)
    cmake_parse_arguments(EMBED "BROTLI" "" "" ${ARGN})
    set(output ${PROJECT_BINARY_DIR}/generated/embedded_${symbol}.cpp)
    set(flags)
    if(EMBED_BROTLI)
        set(flags --brotli)
    endif()
    add_custom_command(OUTPUT ${output}
        COMMAND embed ${output} ${symbol} ${input} ${flags}
        DEPENDS embed ${input}
        COMMENT "Embedding ${input}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
