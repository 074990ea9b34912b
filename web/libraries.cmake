# zlib, libpng and giflib compiled to WebAssembly from their Debian sources (scripts/web fetches
# them into VORN_WEB_SOURCES), of the versions wsatool links natively, so that the page's
# exports are the same bytes as wsatool's. They appear as the targets ZLIB::ZLIB, PNG::PNG and
# GIF::GIF, as find_package gives them natively.
set(VORN_WEB_SOURCES "" CACHE PATH "The unpacked Debian sources of zlib, libpng1.6 and giflib")
if(NOT VORN_WEB_SOURCES)
    message(STATUS "VORN_WEB_SOURCES is not set: the web page is built without its exports")
    return()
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
