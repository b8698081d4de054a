# The folder a Windows user unzips and runs: the program, its card library
# (and, in the 64-bit folder, the 32-bit host), the Qt DLLs and plugins it
# loads, the compiler's runtime DLLs that Qt's DLLs import, the licences and
# a short readme. MultiBuf-win64/ (Qt 6, Windows 10 and 11) or
# MultiBuf-win32/ (Qt 5.15, Windows 7 SP1 and later) in this build. Made by
# every build, so the tests run on exactly what users get; scripts/windows
# zips it.
string(REPLACE "-g++-posix" "-strip" strip ${CMAKE_CXX_COMPILER})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(MULTIBUF_PACKAGE_NAME MultiBuf-win32)
    set(program_files multibuf.exe tovira.dll card_check.exe)
    set(i686_files)
    # Exceptions unwind by DWARF tables on i686, by SEH on x86_64.
    set(gcc_runtime libgcc_s_dw2-1.dll)
    find_program(MULTIBUF_STRIP NAMES ${strip} i686-w64-mingw32-strip REQUIRED)
    set(package_depends multibuf tovira card_check)
else()
    set(MULTIBUF_PACKAGE_NAME MultiBuf-win64)
    set(program_files multibuf.exe tovira.dll tovira-host.exe card_check.exe)
    set(i686_files tovira-host.exe card_check.exe)
    set(gcc_runtime libgcc_s_seh-1.dll)
    find_program(MULTIBUF_STRIP NAMES ${strip} x86_64-w64-mingw32-strip REQUIRED)
    set(package_depends multibuf tovira win32_host)
endif()
set(MULTIBUF_PACKAGE_DIR ${PROJECT_BINARY_DIR}/${MULTIBUF_PACKAGE_NAME})
# The host and the card check in the 64-bit folder are 32-bit programs.
find_program(MULTIBUF_STRIP_I686 NAMES i686-w64-mingw32-strip)
set(qt_dlls)
foreach(module IN ITEMS Core Gui Widgets)
    list(APPEND qt_dlls ${MULTIBUF_QT_BIN}/Qt${MULTIBUF_QT_MAJOR}${module}.dll)
endforeach()
add_custom_target(package_folder ALL
    COMMAND ${CMAKE_COMMAND}
        -DDEST=${MULTIBUF_PACKAGE_DIR}
        "-DPROGRAM_FILES=${program_files}"
        -DPROGRAM_DIR=${MULTIBUF_PROGRAM_DIR}
        "-DQT_DLLS=${qt_dlls}"
        -DQT_PLUGINS=${MULTIBUF_QT_PLUGINS}
        -DQT_VERSION=${MULTIBUF_QT_SOURCE_VERSION}
        -DQT_NAME=Qt${MULTIBUF_QT_MAJOR}
        -DQT_SERIES=${MULTIBUF_QT_SERIES}
        -DQT_SOURCE_PACKAGE=${MULTIBUF_QT_SOURCE_PACKAGE}
        -DGCC_RUNTIME=${gcc_runtime}
        "-DRUNTIME=${MULTIBUF_CXX_RUNTIME_DIR}/libstdc++-6.dll;${MULTIBUF_CXX_RUNTIME_DIR}/${gcc_runtime};${MULTIBUF_PTHREAD_RUNTIME}"
        -DSTRIP=${MULTIBUF_STRIP}
        -DSTRIP_I686=${MULTIBUF_STRIP_I686}
        "-DI686_FILES=${i686_files}"
        -DREADME=${CMAKE_CURRENT_LIST_DIR}/windows/readme-${MULTIBUF_PACKAGE_NAME}.txt.in
        -DTEMPLATES=${CMAKE_CURRENT_LIST_DIR}/windows
        -P ${CMAKE_CURRENT_LIST_DIR}/windows/AssembleFolder.cmake
    DEPENDS ${package_depends}
    COMMENT "Assembling ${MULTIBUF_PACKAGE_DIR}"
    VERBATIM)
