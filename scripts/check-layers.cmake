# Checks that every include of the application library runs down the layer order: a file
# may include its own layer and the layers below it, never one above, never the host or the
# tunnel stand-ins. Run as: cmake -DROOT=<source tree> -P scripts/check-layers.cmake
#
cmake_minimum_required(VERSION 3.25)

# Layers, bottom first. The base's foundation (results, JSON, asynchrony and its waits,
# logging, the execution context with its registry) sits under the platform adapters, which
# use it; the rest of the base (stores, identity, device facts, analytics) sits above them.
# A subsystem's pages/ folder sits above every subsystem but the start-up, which is on top.
set(foundation
    result json async signal_or_gone log_record log_file_output app_log execution_context
    interface_context_override service_registry lazy_module library_directory)
set(layers
    engine
    foundation
    app/platform
    app/core/base
    app/core/config
    app/service
    app/core/routing
    app/ui_kit
    app/account
    app/membership
    app/connection
    app/support_chat
    app/engagement
    pages
    app/core/startup)

if(NOT ROOT)
    message(FATAL_ERROR "check-layers: pass -DROOT=<source tree>")
endif()

# The rank of the layer that `path` (relative to the tree) belongs to; 1000 for a folder the
# application must not include at all.
function(layer_rank path out)
    get_filename_component(name ${path} NAME_WE)
    if(path MATCHES "^app/core/base/" AND name IN_LIST foundation)
        set(layer foundation)
    elseif(path MATCHES "^app/[^ ]*/pages/")
        set(layer pages)
    elseif(path MATCHES "^(app/core/[a-z_]+)/")
        set(layer ${CMAKE_MATCH_1})
    elseif(path MATCHES "^(app/[a-z_]+)/")
        set(layer ${CMAKE_MATCH_1})
    elseif(path MATCHES "^(engine)/")
        set(layer engine)
    else()
        set(layer outside)
    endif()
    list(FIND layers ${layer} rank)
    if(rank EQUAL -1)
        set(rank 1000)
    endif()
    set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/app/*.inc)
set(faults "")
foreach(source ${sources})
    layer_rank(${source} from)
    file(STRINGS ${ROOT}/${source} lines REGEX "(#[ \t]*include|__has_include)[ \t(]*\"")
    foreach(line ${lines})
        if(NOT line MATCHES "\"([^\"]+)\"")
            continue()
        endif()
        set(target ${CMAKE_MATCH_1})
        # Generated headers of the build (moc, configured files) have no folder.
        if(NOT target MATCHES "/")
            continue()
        endif()
        layer_rank(${target} to)
        if(to GREATER from)
            list(APPEND faults "${source} includes ${target}")
        endif()
    endforeach()
endforeach()

# QCoro's signal waits (and the socket and reply waits built on them) resume through a queued
# call on the sender, which may run after the wait has ended by its time limit and its frame is
# gone. Waits on signals go through core::signalOrGone.
file(GLOB_RECURSE everything RELATIVE ${ROOT} ${ROOT}/app/*.h ${ROOT}/app/*.cpp ${ROOT}/host/*.h
    ${ROOT}/host/*.cpp ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp ${ROOT}/tunnel/*.h
    ${ROOT}/tunnel/*.cpp ${ROOT}/testservice/*.h ${ROOT}/testservice/*.cpp ${ROOT}/tests/*.h
    ${ROOT}/tests/*.cpp ${ROOT}/gallery/*.cpp ${ROOT}/bench/*.cpp)
foreach(source ${everything})
    file(STRINGS ${ROOT}/${source} waits
        REGEX "#[ \t]*include[ \t]*<QCoro(Signal|NetworkReply|Network|LocalSocket|AbstractSocket|IODevice|TcpServer|Process)>")
    foreach(line ${waits})
        list(APPEND faults "${source} uses QCoro's signal waits: ${line}")
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "includes that run up the layers or wait unsafely:\n  ${text}")
endif()
message(STATUS "check-layers: every include of app/ runs down the layers")
