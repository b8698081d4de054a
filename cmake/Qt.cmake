# Which Qt the program builds against, and the one place where Qt 5.15 and
# Qt 6 differ for CMake. Linux and the 64-bit Windows program use Qt 6; the
# 32-bit Windows program uses Qt 5.15, the last Qt that runs on Windows 7.
#
# The major version is a cache option that each preset sets, never whichever
# find_package happens to succeed first: with both installed that would
# silently build against the wrong one. Every CMake file names Qt's
# versionless targets (Qt::Widgets), which Qt 5.15 and Qt 6 both provide.
set(MULTIBUF_QT_MAJOR 6 CACHE STRING "The Qt major version to build against: 6, or 5 for Qt 5.15")
set_property(CACHE MULTIBUF_QT_MAJOR PROPERTY STRINGS 5 6)
if(NOT MULTIBUF_QT_MAJOR MATCHES "^[56]$")
    message(FATAL_ERROR "MULTIBUF_QT_MAJOR is ${MULTIBUF_QT_MAJOR}: it must be 5 or 6")
endif()
if(MULTIBUF_QT_MAJOR EQUAL 5)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets)
else()
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
endif()
set(CMAKE_AUTOMOC ON)

# Where the Qt in use keeps its DLLs and plugins, for the Windows program's
# folder and for Wine's DLL search path, and the version it was built from.
if(WIN32)
    if(MULTIBUF_QT_MAJOR EQUAL 5)
        get_filename_component(MULTIBUF_QT_PREFIX "${Qt5Core_DIR}/../../.." ABSOLUTE)
        set(MULTIBUF_QT_BIN ${MULTIBUF_QT_PREFIX}/bin)
        set(MULTIBUF_QT_PLUGINS ${MULTIBUF_QT_PREFIX}/plugins)
        set(MULTIBUF_QT_VERSION ${Qt5Core_VERSION})
        set(MULTIBUF_QT_SOURCE_PACKAGE qtbase-opensource-src)
    else()
        set(MULTIBUF_QT_PREFIX ${QT6_INSTALL_PREFIX})
        get_filename_component(MULTIBUF_QT_BIN "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" ABSOLUTE)
        get_filename_component(MULTIBUF_QT_PLUGINS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}"
                               ABSOLUTE)
        set(MULTIBUF_QT_VERSION ${Qt6_VERSION})
        set(MULTIBUF_QT_SOURCE_PACKAGE qt6-base)
    endif()
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" MULTIBUF_QT_SERIES ${MULTIBUF_QT_VERSION})
    # The Debian source version the kit was built from, as its stamp names it.
    set(MULTIBUF_QT_SOURCE_VERSION ${MULTIBUF_QT_VERSION})
    if(EXISTS ${MULTIBUF_QT_PREFIX}/multibuf-kit-complete)
        file(READ ${MULTIBUF_QT_PREFIX}/multibuf-kit-complete stamp)
        if(stamp MATCHES "${MULTIBUF_QT_SOURCE_PACKAGE} ([^, \n]+)")
            set(MULTIBUF_QT_SOURCE_VERSION ${CMAKE_MATCH_1})
        endif()
    endif()
endif()
