# zlib, libpng, giflib and nettle compiled to WebAssembly from their Debian sources (scripts/web
# fetches them into VORN_WEB_SOURCES), of the versions wsatool links natively, so that the page's
# exports are the same bytes as wsatool's and its archives read the same. They appear as the
# targets ZLIB::ZLIB, PNG::PNG and GIF::GIF, as find_package gives them natively, and
# Vorn::Crypto, as src/archive names its libraries.
set(VORN_WEB_SOURCES "" CACHE PATH "The unpacked Debian sources of zlib, libpng1.6, giflib and nettle")
if(NOT VORN_WEB_SOURCES)
    message(FATAL_ERROR "VORN_WEB_SOURCES must name the library sources (scripts/web fetches them)")
endif()

function(vorn_web_library name folder)
    set(sources)
    foreach(file ${ARGN})
        list(APPEND sources ${VORN_WEB_SOURCES}/${folder}/${file})
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${VORN_WEB_SOURCES}/${folder})
    # Their code, not ours: no warnings.
    target_compile_options(${name} PRIVATE -w)
endfunction()

vorn_web_library(web_zlib zlib adler32.c compress.c crc32.c deflate.c infback.c inffast.c
                 inflate.c inftrees.c trees.c uncompr.c zutil.c)
target_compile_definitions(web_zlib PUBLIC HAVE_UNISTD_H)

vorn_web_library(web_png libpng1.6 png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c
                 pngrio.c pngrtran.c pngrutil.c pngset.c pngtrans.c pngwio.c pngwrite.c
                 pngwtran.c pngwutil.c)
# The configuration Debian's build makes: libpng's defaults.
configure_file(${VORN_WEB_SOURCES}/libpng1.6/scripts/pnglibconf.h.prebuilt
               ${CMAKE_CURRENT_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
target_include_directories(web_png PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/libpng)
target_link_libraries(web_png PUBLIC web_zlib)

vorn_web_library(web_gif giflib dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_hash.c
                 openbsd-reallocarray.c)

add_library(ZLIB::ZLIB ALIAS web_zlib)
add_library(PNG::PNG ALIAS web_png)
add_library(GIF::GIF ALIAS web_gif)

# Of nettle, only what MIX archives use: Blowfish and SHA-1, and mini-gmp (nettle's own small
# stand-in for GMP, with the same functions) for the key's modular exponentiation. The archive
# reader includes <nettle/...> and <gmp.h>, so the headers are laid out that way.
vorn_web_library(web_crypto nettle blowfish.c sha1.c sha1-compress.c write-be32.c mini-gmp.c)
set(cryptoHeaders ${CMAKE_CURRENT_BINARY_DIR}/crypto)
foreach(header blowfish.h sha1.h nettle-types.h)
    configure_file(${VORN_WEB_SOURCES}/nettle/${header} ${cryptoHeaders}/nettle/${header} COPYONLY)
endforeach()
configure_file(${VORN_WEB_SOURCES}/nettle/mini-gmp.h ${cryptoHeaders}/mini-gmp.h COPYONLY)
file(WRITE ${cryptoHeaders}/gmp.h "#include \"mini-gmp.h\"\n")
target_include_directories(web_crypto PUBLIC ${cryptoHeaders})
add_library(Vorn::Crypto ALIAS web_crypto)
