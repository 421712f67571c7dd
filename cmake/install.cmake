# Installing Ornim (cmake --install, and the Debian package made from it):
# the two programs with the modules they load from their own folder, the
# help file, the desktop entry, the icons, the AppStream metadata, the
# manual pages made from the programs' --help, the thumbnailer entry and
# the bash completion.
include(GNUInstallDirs)

target_compile_definitions(ornim-convert PRIVATE ORNIM_VERSION="${PROJECT_VERSION}")
if(TARGET ornim)
    target_compile_definitions(ornim PRIVATE ORNIM_VERSION="${PROJECT_VERSION}")
endif()
if(TARGET ornim_qt_objects)
    # The window's icon, for a viewer that runs without the icon theme's copy.
    qt_add_resources(ORNIM_ICON_RESOURCES ${CMAKE_SOURCE_DIR}/data/icons/ornim-icons.qrc)
    target_sources(ornim_qt_objects PRIVATE ${ORNIM_ICON_RESOURCES})
endif()

# Both programs load their modules (ornim-qt.so, ornim-text.so,
# ornim-print.so) and the help file from the folder they are in, so they
# live together in a private folder and the commands in bin/ are links to
# them. The folder is under libexec: the modules are no libraries for
# others to link (and the package needs no ldconfig call for them).
set(ORNIM_PRIVATE_DIR ${CMAKE_INSTALL_LIBEXECDIR}/ornim)
set(ORNIM_PROGRAMS ornim-convert)
if(TARGET ornim)
    list(APPEND ORNIM_PROGRAMS ornim)
endif()
install(TARGETS ${ORNIM_PROGRAMS} RUNTIME DESTINATION ${ORNIM_PRIVATE_DIR})
foreach(module ornim_qt_module ornim_text_module ornim_print_module)
    if(TARGET ${module})
        install(TARGETS ${module} LIBRARY DESTINATION ${ORNIM_PRIVATE_DIR})
    endif()
endforeach()
install(FILES resources/ornim.hlp DESTINATION ${ORNIM_PRIVATE_DIR})
file(RELATIVE_PATH ORNIM_BIN_TO_PRIVATE ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${ORNIM_PRIVATE_DIR})
foreach(program ${ORNIM_PROGRAMS})
    install(CODE "
        set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${bin}\")
        file(CREATE_LINK \"${ORNIM_BIN_TO_PRIVATE}/${program}\" \"\${bin}/${program}\" SYMBOLIC)
        message(STATUS \"Installing: \${bin}/${program} -> ${ORNIM_BIN_TO_PRIVATE}/${program}\")")
endforeach()

if(TARGET ornim)
    install(FILES data/org.ornim.Ornim.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES data/org.ornim.Ornim.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()
install(FILES data/org.ornim.Ornim.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers
        RENAME ornim.thumbnailer)
install(FILES data/ornim-convert.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ornim-convert)

# The manual pages are made from each program's own --help.
set(ORNIM_MAN_PAGES "")
function(ornim_man_page program summary)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/man/make-man.sh $<TARGET_FILE:${program}>
                ${program} ${summary} ${PROJECT_VERSION}
                ${CMAKE_SOURCE_DIR}/packaging/man/${program}.extra > ${page}
        COMMAND gzip -9nc ${page} > ${page}.gz
        DEPENDS ${program} ${CMAKE_SOURCE_DIR}/packaging/man/make-man.sh
                ${CMAKE_SOURCE_DIR}/packaging/man/${program}.extra
        COMMENT "Making the manual page of ${program}" VERBATIM)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(ORNIM_MAN_PAGES ${ORNIM_MAN_PAGES} ${page} PARENT_SCOPE)
endfunction()
ornim_man_page(ornim-convert "convert pictures, make thumbnails and contact sheets")
if(TARGET ornim)
    ornim_man_page(ornim "view and retouch pictures")
endif()

# What Debian asks of every package's documentation folder.
set(ORNIM_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${ORNIM_CHANGELOG}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${ORNIM_CHANGELOG}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
# Everything installed that the build makes besides the programs.
add_custom_target(ornim_install_files ALL DEPENDS ${ORNIM_MAN_PAGES} ${ORNIM_CHANGELOG})
install(FILES packaging/debian/copyright ${ORNIM_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ornim)
