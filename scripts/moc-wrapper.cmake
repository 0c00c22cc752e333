# Runs moc (automoc and qt_wrap_cpp) through scripts/moc-wrapper.sh.in, which leaves the
# compiler's own include folders out of its search path: moc then reads the project's and Qt's
# headers only, not the standard library again for every header it is given. Included by the
# main build and the fuzz build after Qt is found.
get_target_property(kestro_moc_configs Qt6::moc IMPORTED_CONFIGURATIONS)
set(KESTRO_MOC_PROGRAM "")
foreach(config ${kestro_moc_configs})
    get_target_property(location Qt6::moc IMPORTED_LOCATION_${config})
    if(location)
        set(KESTRO_MOC_PROGRAM ${location})
        break()
    endif()
endforeach()
if(KESTRO_MOC_PROGRAM AND NOT KESTRO_MOC_PROGRAM MATCHES "moc-wrapper")
    list(JOIN CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES "|" KESTRO_MOC_SKIPPED_INCLUDES)
    set(KESTRO_MOC_SKIPPED_INCLUDES "|${KESTRO_MOC_SKIPPED_INCLUDES}|")
    set(kestro_moc_wrapper ${CMAKE_BINARY_DIR}/generated/moc-wrapper.sh)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-wrapper.sh.in ${kestro_moc_wrapper} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set_property(TARGET Qt6::moc PROPERTY IMPORTED_LOCATION ${kestro_moc_wrapper})
    foreach(config ${kestro_moc_configs})
        set_property(TARGET Qt6::moc PROPERTY IMPORTED_LOCATION_${config} ${kestro_moc_wrapper})
    endforeach()
endif()
