# Card libraries for the tests, the same targets in the full build, beside the
# tests, and in the Windows cross builds of the Qt-free code.
#
# A card library with ConfigInfo only, for the missing-export error of the
# binding and of the host (tovira_partial.dll on Windows, as the card library
# has no "lib" either).
#   tovira_partial_library(<folder it is built into>)
set(MULTIBUF_PARTIAL_LIBRARY_DIR ${CMAKE_CURRENT_LIST_DIR})

function(tovira_partial_library output_dir)
    add_library(tovira_partial SHARED ${MULTIBUF_PARTIAL_LIBRARY_DIR}/ConfigInfoOnlyLibrary.cpp)
    target_link_libraries(tovira_partial PRIVATE driver_api)
    set_target_properties(tovira_partial PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        AUTOMOC OFF
        LIBRARY_OUTPUT_DIRECTORY ${output_dir}
        RUNTIME_OUTPUT_DIRECTORY ${output_dir})
    if(WIN32)
        # As the card library is built: nothing but system DLLs beside it, and
        # on 32-bit Windows the decorated name from the .def file alone.
        set_target_properties(tovira_partial PROPERTIES PREFIX "")
        target_link_options(tovira_partial PRIVATE -static)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            target_sources(tovira_partial PRIVATE
                ${MULTIBUF_PARTIAL_LIBRARY_DIR}/tovira-partial-win32.def)
        endif()
    endif()
endfunction()

# Windows libraries the loader refuses for a reason of their own, built into
# <folder>: tovira_needs_hw.dll imports from tovirahw.dll (built into
# <folder>/companion/, so that it is nowhere the loader looks unless a test
# puts it there), as a maker's DLL imports its hardware DLL; and
# tovira_init_fails.dll, whose imports are all Windows' but whose DllMain
# fails. Both are the ConfigInfo-only library with one file more.
#   tovira_windows_test_libraries(<folder>)
function(tovira_windows_test_libraries output_dir)
    if(NOT WIN32)
        return()
    endif()
    set(dir ${MULTIBUF_PARTIAL_LIBRARY_DIR})
    add_library(tovirahw SHARED ${dir}/HardwareLibrary_win.cpp)
    add_library(tovira_needs_hw SHARED ${dir}/ConfigInfoOnlyLibrary.cpp
                                       ${dir}/NeedsHardware_win.cpp)
    target_link_libraries(tovira_needs_hw PRIVATE tovirahw)
    add_library(tovira_init_fails SHARED ${dir}/ConfigInfoOnlyLibrary.cpp ${dir}/InitFails_win.cpp)
    foreach(target IN ITEMS tovirahw tovira_needs_hw tovira_init_fails)
        target_link_libraries(${target} PRIVATE driver_api)
        target_link_options(${target} PRIVATE -static)
        set_target_properties(${target} PROPERTIES PREFIX "" AUTOMOC OFF
            RUNTIME_OUTPUT_DIRECTORY ${output_dir} LIBRARY_OUTPUT_DIRECTORY ${output_dir})
    endforeach()
    set_target_properties(tovirahw PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${output_dir}/companion)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        foreach(target IN ITEMS tovira_needs_hw tovira_init_fails)
            target_sources(${target} PRIVATE ${dir}/tovira-partial-win32.def)
        endforeach()
    endif()
endfunction()
