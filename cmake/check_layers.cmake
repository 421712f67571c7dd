# Refuses includes that cross the program's layers downwards-up:
#   core (image, formats, retouch, batch, settings, services, platform)
#   never includes the program (app);
#   the picture (image) never includes the settings: whoever holds a
#   setting the picture needs passes it in;
#   services never include the codecs, the operations or the settings;
#   inside the program, only the window's own code (app/window) includes
#   the main window's header: commands and dialogs reach the picture
#   through app/document.h;
#   only platform/qt includes Qt.
# Run as: cmake -DROOT=<source dir> -DSTAMP=<file> -P check_layers.cmake
set(core_dirs image formats retouch batch settings services platform)
set(errors "")

# `dir` and every folder below it when `recurse` is set.
function(check_dir dir forbidden_regex why)
    if(ARGV3 STREQUAL "RECURSE")
        file(GLOB_RECURSE files "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
    else()
        file(GLOB files "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
    endif()
    foreach(f ${files})
        file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${lines})
            if(line MATCHES "${forbidden_regex}")
                file(RELATIVE_PATH rel "${ROOT}" "${f}")
                if(ARGV4 AND rel MATCHES "${ARGV4}")
                    continue()
                endif()
                string(STRIP "${line}" line)
                set(errors "${errors}\n  ${rel}: ${line}  (${why})")
            endif()
        endforeach()
    endforeach()
    set(errors "${errors}" PARENT_SCOPE)
endfunction()

foreach(dir ${core_dirs})
    check_dir(${dir} "[\"<]app/" "the core does not reach into the program")
    check_dir(${dir} "<Q[A-Za-z]*>|<Qt[A-Za-z]*/" "only platform/qt includes Qt")
endforeach()
foreach(dir app tools)
    check_dir(${dir} "<Q[A-Za-z]*>|<Qt[A-Za-z]*/" "only platform/qt includes Qt" RECURSE)
endforeach()
check_dir(image "[\"<]settings/" "the picture is given its settings by its caller")
check_dir(services "[\"<](formats|retouch|settings)/" "services lie below the codecs and operations")
foreach(dir app)
    check_dir(${dir} "[\"<]app/window/main_window\\.h" "commands and dialogs use app/document.h"
              RECURSE "^app/window/")
endforeach()

if(errors)
    message(FATAL_ERROR "Layer rule broken:${errors}")
endif()
file(WRITE "${STAMP}" "ok\n")
