# Installs the build into a staging directory and checks what a desktop makes of it: the desktop entry
# is valid, names the program, the icon and the URL scheme, the icons sit in the hicolor theme, and once
# the desktop database is updated (as the Debian package's triggers do) GIO opens varnelode-mac links
# with the entry.
# cmake -DBUILD_DIR=... -DSTAGE=... -DBUNDLE_ID=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(share ${STAGE}/usr/share)
set(entry ${share}/applications/${BUNDLE_ID}.desktop)
if(NOT EXISTS ${STAGE}/usr/bin/varnelode)
    message(FATAL_ERROR "no program at usr/bin/varnelode")
endif()
file(STRINGS ${entry} lines)
foreach(expected "Name=Varnelode" "Exec=varnelode %u" "Icon=${BUNDLE_ID}"
        "MimeType=x-scheme-handler/varnelode-mac;" "Categories=Network;" "StartupWMClass=varnelode")
    if(NOT expected IN_LIST lines)
        message(FATAL_ERROR "${entry} lacks the line \"${expected}\"; it reads:\n${lines}")
    endif()
endforeach()
foreach(size 32 128 256 512)
    if(NOT EXISTS ${share}/icons/hicolor/${size}x${size}/apps/${BUNDLE_ID}.png)
        message(FATAL_ERROR "no ${size}x${size} icon")
    endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${entry} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate: ${out}")
    endif()
endif()

find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
find_program(GIO gio)
if(UPDATE_DESKTOP_DATABASE AND GIO)
    execute_process(COMMAND ${UPDATE_DESKTOP_DATABASE} ${share}/applications RESULT_VARIABLE status)
    # GIO offers only entries whose program is on the path.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${STAGE}/usr/bin:$ENV{PATH}" XDG_DATA_DIRS=${share} LC_ALL=C.UTF-8
            XDG_DATA_HOME=${STAGE}/home/data XDG_CONFIG_HOME=${STAGE}/home/config
            ${GIO} mime x-scheme-handler/varnelode-mac
        OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT out MATCHES "Default application for [^\n]*x-scheme-handler/varnelode-mac[^\n]*: ${BUNDLE_ID}\\.desktop")
        message(FATAL_ERROR "GIO does not open varnelode-mac links with the entry:\n${out}")
    endif()
endif()
file(REMOVE_RECURSE ${STAGE})
