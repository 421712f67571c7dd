# Refuses includes that cross the program's layers downwards-up:
#   core (image, formats, retouch, settings, services, platform) never
#   includes the program (app, batch);
#   services never include the codecs, the operations or the settings;
#   only platform/qt includes Qt.
# Run as: cmake -DROOT=<source dir> -DSTAMP=<file> -P check_layers.cmake
set(core_dirs image formats retouch settings services platform)
set(errors "")

function(check_dir dir forbidden_regex why)
    file(GLOB files "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
    foreach(f ${files})
        file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${lines})
            if(line MATCHES "${forbidden_regex}")
                file(RELATIVE_PATH rel "${ROOT}" "${f}")
                string(STRIP "${line}" line)
                set(errors "${errors}\n  ${rel}: ${line}  (${why})")
            endif()
        endforeach()
    endforeach()
    set(errors "${errors}" PARENT_SCOPE)
endfunction()

foreach(dir ${core_dirs})
    check_dir(${dir} "[\"<](app|batch)/" "the core does not reach into the program")
    check_dir(${dir} "<Q[A-Za-z]*>|<Qt[A-Za-z]*/" "only platform/qt includes Qt")
endforeach()
foreach(dir app batch tools)
    check_dir(${dir} "<Q[A-Za-z]*>|<Qt[A-Za-z]*/" "only platform/qt includes Qt")
endforeach()
check_dir(services "[\"<](formats|retouch|settings)/" "services lie below the codecs and operations")

if(errors)
    message(FATAL_ERROR "Layer rule broken:${errors}")
endif()
file(WRITE "${STAMP}" "ok\n")
