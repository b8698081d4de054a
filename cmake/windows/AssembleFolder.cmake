# Assembles a Windows program folder (see WindowsPackage.cmake); run with
# cmake -P and the paths as -D definitions. The folder is made anew each time,
# so nothing of an earlier build or run (a Data.csv) stays in it.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST}/platforms ${DEST}/styles ${DEST}/licenses)

foreach(name IN LISTS PROGRAM_FILES)
    file(COPY ${PROGRAM_DIR}/${name} DESTINATION ${DEST})
endforeach()
file(COPY ${QT_DLLS} DESTINATION ${DEST})
file(COPY ${QT_PLUGINS}/platforms/qwindows.dll DESTINATION ${DEST}/platforms)
file(COPY ${QT_PLUGINS}/styles/qwindowsvistastyle.dll DESTINATION ${DEST}/styles)
file(COPY ${RUNTIME} DESTINATION ${DEST})

# Debug information stays in the build; users get the stripped files. strip
# writes the time into a Windows file's header unless SOURCE_DATE_EPOCH names
# one: 0, as the link leaves it, so the same sources give the same files.
file(GLOB_RECURSE binaries ${DEST}/*.exe ${DEST}/*.dll)
foreach(binary IN LISTS binaries)
    get_filename_component(name ${binary} NAME)
    set(strip ${STRIP})
    if(name IN_LIST I686_FILES)
        set(strip ${STRIP_I686})
    endif()
    if(strip)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                                ${strip} --strip-unneeded ${binary} COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

# Texts for Windows' Notepad: CRLF line ends; the templates are UTF-8 and
# begin with the byte order mark, which Notepad reads the encoding from.
function(windows_text source destination)
    file(READ ${source} text)
    string(CONFIGURE "${text}" text @ONLY)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${destination} "${text}")
endfunction()
windows_text(${README} ${DEST}/readme.txt)
windows_text(${TEMPLATES}/licenses.txt.in ${DEST}/licenses/README.txt)
foreach(licence LGPL-3 GPL-3 LGPL-2.1)
    file(READ /usr/share/common-licenses/${licence} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${DEST}/licenses/${licence}.txt "${text}")
endforeach()
