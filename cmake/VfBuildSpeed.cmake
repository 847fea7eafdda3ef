# What keeps a build from a fresh clone within reach of a two-processor machine: headers that most
# translation units include are parsed once per build instead of once per file (precompiled
# headers shared between targets), neighbouring files of a target are compiled as one (unity
# batches), and debug information costs little to make and to link.

option(VF_PRECOMPILED_HEADERS "Precompile the Qt, QCoro, standard and GoogleTest headers, once for all targets" ON)
option(VF_UNITY "Compile the files of each target in batches" ON)
set(VF_UNITY_BATCH 8 CACHE STRING "Files of a target compiled as one")
# Test code calls the program's libraries, which stay at -O2: at -O1 its files compile in three
# quarters of the time, and they are half the build.
set(VF_TEST_OPTIMIZATION $<$<NOT:$<CONFIG:Debug>>:-O1>)

if(VF_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VF_UNITY_BATCH})
    # In a batch every file is included by the batch's source, so GCC takes a type in a file's
    # anonymous namespace, used by a template of a header, for one declared in a header.
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# The headers of the four precompiled sets: the standard library, Qt Core and QCoro for every
# target that links Qt; Qt Gui and Widgets on top for targets that link Qt Widgets; GoogleTest for
# test code. Only headers of libraries the target links already, so no layer sees more than it may.
set(vf_pch_core
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <deque> <exception> <expected> <filesystem> <functional> <limits> <map>
    <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <unordered_map>
    <unordered_set> <utility> <variant> <vector>
    <cerrno> <fcntl.h> <sys/stat.h> <unistd.h>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QJsonArray> <QJsonDocument>
    <QJsonObject> <QList> <QLocale> <QLoggingCategory> <QObject> <QPointer> <QProcess>
    <QRegularExpression> <QSet> <QStandardPaths> <QString> <QStringList> <QTimer> <QUrl> <QUuid>
    <QVariant>
    <qcoro/qcorotask.h>)
set(vf_pch_widgets ${vf_pch_core}
    <QAction> <QApplication> <QClipboard> <QColor> <QComboBox> <QGuiApplication> <QHBoxLayout>
    <QHeaderView> <QIcon> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMessageBox>
    <QMimeData> <QPainter> <QPalette> <QPushButton> <QScrollBar> <QTextDocument> <QToolButton>
    <QVBoxLayout> <QWidget>)
set(vf_pch_test <gtest/gtest.h>)

# The targets that hold each set; every other target reuses one of them.
function(vf_precompiled_header_hosts)
    if(NOT VF_PRECOMPILED_HEADERS)
        return()
    endif()
    # A set is used only where the same macros reach the headers: GLib's flags bring -pthread
    # (_REENTRANT) to some targets, so every target compiles with it.
    add_compile_options(-pthread)
    set(source ${PROJECT_SOURCE_DIR}/cmake/pch/Precompiled.cpp)
    set(kinds core widgets)
    if(VF_BUILD_TESTS)
        list(APPEND kinds core_test widgets_test)
    endif()
    foreach(kind IN LISTS kinds)
        add_library(vf_pch_${kind} OBJECT ${source})
        set_target_properties(vf_pch_${kind} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
        set_property(GLOBAL APPEND PROPERTY vf_pch_hosts vf_pch_${kind})
    endforeach()
    target_link_libraries(vf_pch_core PRIVATE Qt6::Core QCoro6::Core)
    target_link_libraries(vf_pch_widgets PRIVATE Qt6::Widgets QCoro6::Core)
    target_precompile_headers(vf_pch_core PRIVATE ${vf_pch_core})
    target_precompile_headers(vf_pch_widgets PRIVATE ${vf_pch_widgets})
    if(VF_BUILD_TESTS)
        target_compile_options(vf_pch_core_test PRIVATE ${VF_TEST_OPTIMIZATION})
        target_compile_options(vf_pch_widgets_test PRIVATE ${VF_TEST_OPTIMIZATION})
        target_link_libraries(vf_pch_core_test PRIVATE Qt6::Core QCoro6::Core GTest::gtest)
        target_link_libraries(vf_pch_widgets_test PRIVATE Qt6::Widgets QCoro6::Core GTest::gtest)
        target_precompile_headers(vf_pch_core_test PRIVATE ${vf_pch_core} ${vf_pch_test})
        target_precompile_headers(vf_pch_widgets_test PRIVATE ${vf_pch_widgets} ${vf_pch_test})
    endif()
endfunction()

# The libraries a target's code can include: what it links, and what those pass on publicly.
function(vf_visible_links target out)
    get_property(known GLOBAL PROPERTY vf_visible_${target} SET)
    if(known)
        get_property(result GLOBAL PROPERTY vf_visible_${target})
        set(${out} ${result} PARENT_SCOPE)
        return()
    endif()
    set(result)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        set(direct)
    else()
        get_target_property(direct ${target} LINK_LIBRARIES)
    endif()
    get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS direct passed)
        # Plain target names only: $<LINK_ONLY:...> passes no headers, and the target of another
        # generator expression cannot be judged here.
        if(NOT item OR item MATCHES "[$<>]" OR NOT TARGET ${item})
            continue()
        endif()
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            set(item ${aliased})
        endif()
        list(APPEND result ${item})
        vf_visible_links(${item} further)
        list(APPEND result ${further})
    endforeach()
    list(REMOVE_DUPLICATES result)
    set_property(GLOBAL PROPERTY vf_visible_${target} "${result}")
    set(${out} ${result} PARENT_SCOPE)
endfunction()

function(vf_targets_of_directory dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        vf_targets_of_directory(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Run once every target exists: each compiled target that links Qt reuses the set its links allow.
function(vf_reuse_precompiled_headers)
    if(NOT VF_PRECOMPILED_HEADERS)
        return()
    endif()
    get_property(hosts GLOBAL PROPERTY vf_pch_hosts)
    vf_targets_of_directory(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        if(target IN_LIST hosts)
            continue()
        endif()
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(own OR reused)
            continue()
        endif()
        vf_visible_links(${target} links)
        if(NOT "Qt6::Core" IN_LIST links OR NOT "QCoro6::Core" IN_LIST links)
            continue()
        endif()
        if("Qt6::Widgets" IN_LIST links)
            set(kind widgets)
        else()
            set(kind core)
        endif()
        # A set serves only targets built with its optimisation: the test folders' programs that do
        # not link GoogleTest (fakes, probes) compile without one.
        get_target_property(dir ${target} SOURCE_DIR)
        string(FIND "${dir}/" "${PROJECT_SOURCE_DIR}/tests/" in_tests)
        if("GTest::gtest" IN_LIST links)
            if(NOT in_tests EQUAL 0)
                continue()
            endif()
            string(APPEND kind _test)
        elseif(in_tests EQUAL 0)
            continue()
        endif()
        target_precompile_headers(${target} REUSE_FROM vf_pch_${kind})
    endforeach()
endfunction()
