# The layering check: reads the tier table at the top of src/CMakeLists.txt (VF_TIERS) and each
# src/<Folder>/CMakeLists.txt's links, then reports, grouped by rule, every place where the code
# reaches around them. Folders are never named here: the table places them, the links connect them.
#   cmake [-DROOT=<source root>] -P check-layering.cmake
cmake_policy(VERSION 3.25)
if(NOT ROOT)
    get_filename_component(ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Budgets. Each exception is keyed by file name (so a move needs no edit here), or by file name
# and function, and says why it is bigger (no semicolons: these are CMake lists). An exception
# that no longer applies is reported.
set(big_files_allowed
    "Trash.cpp|the Trash namespace over the shared trash layout: folders of every disk, info records and size cache read together"
    "TransferJob.cpp|one job's whole life (plan, conflicts, passes, retry) as coroutines over one shared state"
)
set(long_functions_allowed
    "MainMenu.cpp:build|the menu bar in menu order, one line per item: a listing, not logic"
    "Copier.cpp:Walker::file|one file's copy as one sequence of system calls whose cleanup shares a dozen locals"
    "IndexSearch.cpp:score|one row's filters and score in one pass over the columns, run for every row of the index"
    "RTFTextReader.cpp:controlWord|one switch over the control words the reader keeps, a line or two each"
    "BinaryPropertyList.cpp:object|one switch over the format's object markers, a few bounds-checked reads each"
)
# Classes declaring more than 60 functions and data members (counted from the headers), keyed
# by class name, with the reason. A controller listed here hands its next topic to a
# collaborator with a narrow host interface instead of growing: the list only shrinks.
set(big_classes_allowed
    "AppDelegate|the launch sequence and the list of windows: controller to split"
    "BrowserServices|the service container: one member per service handed to windows and panes"
    "ListingModel|an item model: Qt's model interface plus one hook per late fact"
    "ColumnBrowserViewController|the columns mode's controller: controller to split"
    "ColumnPane|one column's read session, watch and view: controller to split"
    "ContainerFiles|the container copies' actor: its tables and one operation per engine request"
    "GitStatusStore|per-repository runs with their rationing state: to split"
    "GalleryViewController|the gallery mode's controller: controller to split"
    "GridViewController|the icon grid mode's controller: controller to split"
    "FileIndex|the index's front: mirrors the worker's phase and answers for it"
    "IndexWorker|the index's life on its queue: load, scan, events, saves and compaction"
    "InfoEditor|three cards of one item with their edits: to split by card"
    "FileEntry|an immutable value record: one accessor per listed fact"
    "PathBar|crumbs, chevron menus and the path field: controller to split"
    "PlanSheetController|the plan sheet's controller: controller to split"
    "FileEventStream|the event stream's inotify state shared by its threads"
    "Prefs|one typed accessor per preference key, all declared in keys()"
    "PreviewSession|the preview outline's state with its revisions: to split"
    "PreviewBrowserController|the preview panel's controller: controller to split"
    "MediaPreviewView|the player with its transport bar, chapters and storyboard: to split"
    "TransferJob|one job's whole life as coroutines over one shared state"
    "TransferQueue|the queue with the preferences, history and providers it shares: to split"
    "RemoteFiles|the server copies' actor: its tables and one operation per request"
    "FolderTreeController|the folder tree's reads, watches, drags and menu: controller to split"
    "SidebarViewController|the sidebar's sections and their rows: controller to split"
    "GridView|the table grid's view with its sort and copy work: to split"
    "TagStore|the tag cache, its batched reads and undoable changes: to split"
    "TreemapView|the treemap's layout, animation, painting and input: to split"
    "CompareController|the compare sheet and its sync: controller to split"
    "ConnectToServerController|the connect sheet for three kinds of server: controller to split"
    "PaneSearch|a pane's search runs and their generations: to split"
)
# Classes whose figures every run prints: the controllers being split into collaborators.
set(watched_classes BrowserViewController BrowserWindowController InspectorViewController)
# Process accessors by other names whose objects the service container now carries: calls of
# them count as calls of X::shared().
set(retired_locators "CopyProviders::live|InotifyHub::instance|UserDefaults::standard|ServerMounter::live|ApplicationDelegate::current")
# Files below App that still look up a process instance, keyed by file name, with the reason.
set(locators_allowed
)
# Rules that are listed but do not fail the check yet, with the reason (no semicolons either).
set(advisory_rules
)

string(ASCII 28 SEMI)   # list-safe stand-ins for the characters CMake lists treat specially
string(ASCII 29 LB)
string(ASCII 30 RB)
string(ASCII 31 BS)
set(rules links foreign untiered cycles upward undeclared forward members forwarding big_files long_functions big_classes waits locators)
set(title_links "a declared link to a higher tier")
set(title_foreign "a source file of another folder compiled into a target")
set(title_untiered "a source folder missing from the tier table")
set(title_cycles "a cycle in the folder links")
set(title_upward "a: an include of a higher tier folder")
set(title_undeclared "b: an include of a folder outside the declared links")
set(title_forward "c: a forward declaration of a higher tier's class")
set(title_members "d: a member defined outside its class's folder")
set(title_forwarding "e: a header that only includes another")
set(title_big_files "f: a source file above 1000 lines")
set(title_long_functions "f: a function above 100 lines")
set(title_big_classes "f: a class declaring more than 60 functions and data members")
set(title_locators "h: a call of X::shared() or of a retired process accessor outside App, tests and benches")
set(title_waits "g: a fixed-duration wait followed by an assertion in a test")
foreach(rule IN LISTS rules)
    set(found_${rule} "")
endforeach()

# Reads a file as a list-safe string.
function(read_source path out)
    file(READ "${path}" text)
    string(REPLACE "\\" "${BS}" text "${text}")
    string(REPLACE ";" "${SEMI}" text "${text}")
    string(REPLACE "[" "${LB}" text "${text}")
    string(REPLACE "]" "${RB}" text "${text}")
    set(${out} "\n${text}" PARENT_SCOPE)   # a leading newline lets every pattern start at "\n"
endfunction()

# The number of newlines in `text` (doubling them is much faster than a regular expression).
function(count_newlines text out)
    string(LENGTH "${text}" before)
    string(REPLACE "\n" "\n\n" text "${text}")
    string(LENGTH "${text}" after)
    math(EXPR count "${after} - ${before}")
    set(${out} ${count} PARENT_SCOPE)
endfunction()

# The 1-based line of the first occurrence of `needle` in `text` (as read by read_source).
function(line_of text needle out)
    string(FIND "${text}" "${needle}" position)
    if(needle MATCHES "^\n")
        math(EXPR position "${position} + 1")
    endif()
    string(SUBSTRING "${text}" 0 ${position} before)
    count_newlines("${before}" count)
    set(${out} ${count} PARENT_SCOPE)
endfunction()

macro(report rule where what)
    string(REPLACE "${SEMI}" "," _what "${what}")
    string(REPLACE "${LB}" "[" _what "${_what}")
    string(REPLACE "${RB}" "]" _what "${_what}")
    string(REPLACE "${BS}" "\\" _what "${_what}")
    list(APPEND found_${rule} "${where}: ${_what}")
endmacro()

# The tier table.
file(READ "${ROOT}/src/CMakeLists.txt" top)
string(REGEX MATCHALL "\"T[0-9]+=[^\"]*\"" rows "${top}")
set(tiered "")
foreach(row IN LISTS rows)
    string(REGEX MATCH "T([0-9]+)=([^\"]*)" _ "${row}")
    set(tier ${CMAKE_MATCH_1})
    string(REGEX MATCHALL "[A-Za-z]+" names "${CMAKE_MATCH_2}")
    foreach(name IN LISTS names)
        set(tier_${name} ${tier})
        list(APPEND tiered ${name})
    endforeach()
endforeach()
if(NOT tiered)
    message(FATAL_ERROR "src/CMakeLists.txt declares no VF_TIERS table")
endif()

# The folders that exist, their targets and their links.
file(GLOB lists RELATIVE "${ROOT}/src" "${ROOT}/src/*/CMakeLists.txt")
set(folders "")
foreach(list_file IN LISTS lists)
    get_filename_component(folder "${list_file}" DIRECTORY)
    list(APPEND folders ${folder})
    if(NOT DEFINED tier_${folder})
        report(untiered "src/${folder}" "add it to VF_TIERS in src/CMakeLists.txt")
        set(tier_${folder} 99)
    endif()
    read_source("${ROOT}/src/${list_file}" cmake_text)
    set(cmake_${folder} "${cmake_text}")
    string(REGEX MATCHALL "(vf_folder_library|vf_header_library|add_library|add_executable)\\([ \t\n]*[A-Za-z0-9_]+" defs "${cmake_text}")
    foreach(def IN LISTS defs)
        string(REGEX REPLACE ".*\\([ \t\n]*" "" target "${def}")
        set(folder_of_${target} ${folder})
    endforeach()
    string(REGEX MATCHALL "\\.\\./[A-Za-z]+/[^ \t\n)]*" foreign "${cmake_text}")
    list(REMOVE_DUPLICATES foreign)
    foreach(path IN LISTS foreign)
        line_of("${cmake_text}" "${path}" line)
        report(foreign "src/${folder}/CMakeLists.txt:${line}" "${path} belongs to its own folder's target")
    endforeach()
endforeach()
foreach(folder IN LISTS folders)
    set(links_${folder} "")
    string(REGEX MATCHALL "(vf_folder_library|vf_header_library|target_link_libraries)\\([^)]*\\)" calls "${cmake_${folder}}")
    foreach(call IN LISTS calls)
        string(REGEX MATCHALL "[( \t\n]vf_[a-z0-9_]+" targets "${call}")
        list(POP_FRONT targets)   # the target being defined or linked
        foreach(target IN LISTS targets)
            string(REGEX REPLACE "^[( \t\n]" "" target "${target}")
            set(to "${folder_of_${target}}")
            if(to AND NOT to STREQUAL folder AND NOT to IN_LIST links_${folder})
                list(APPEND links_${folder} ${to})
                if(tier_${to} GREATER tier_${folder})
                    line_of("${cmake_${folder}}" "${target}" line)
                    report(links "src/${folder}/CMakeLists.txt:${line}"
                        "${folder} (T${tier_${folder}}) links ${target} of ${to} (T${tier_${to}})")
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

# What each folder may reach: the transitive closure of its links. A folder that reaches itself
# is on a cycle; the shortest way back is reported once per cycle.
set(cycles "")
foreach(folder IN LISTS folders)
    set(reach "")
    set(queue ${links_${folder}})
    foreach(next IN LISTS links_${folder})
        set(parent_${next} ${folder})
    endforeach()
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST reach)
            continue()
        endif()
        list(APPEND reach ${current})
        foreach(next IN LISTS links_${current})
            if(NOT next IN_LIST reach AND NOT next IN_LIST queue)
                list(APPEND queue ${next})
                set(parent_${next} ${current})
            endif()
        endforeach()
    endwhile()
    set(reach_${folder} ${reach})
    if(folder IN_LIST reach)
        set(path ${folder})
        set(step ${parent_${folder}})
        while(NOT step STREQUAL folder)
            list(PREPEND path ${step})
            set(step ${parent_${step}})
        endwhile()
        # The same cycle seen from each of its folders: start it at its smallest name.
        set(sorted ${path})
        list(SORT sorted)
        list(GET sorted 0 first)
        list(FIND path ${first} at)
        list(SUBLIST path ${at} -1 tail)
        list(SUBLIST path 0 ${at} head)
        list(APPEND tail ${head} ${first})
        list(JOIN tail " -> " cycle)
        if(NOT cycle IN_LIST cycles)
            list(APPEND cycles "${cycle}")
            report(cycles "src" "${cycle}")
        endif()
    endif()
    foreach(next IN LISTS folders)
        unset(parent_${next})
    endforeach()
endforeach()

# The classes each folder's headers define (at namespace scope): a head at column 0 up to its
# "{", over as many lines as its bases take.
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp")
foreach(file IN LISTS sources)
    string(REGEX MATCH "^src/([^/]+)/" _ "${file}")
    set(folder ${CMAKE_MATCH_1})
    read_source("${ROOT}/${file}" text)
    set(text_${file} "${text}")
    if(file MATCHES "\\.h$")
        string(REGEX MATCHALL "\n(class|struct) [A-Za-z_][A-Za-z0-9_]*[^${SEMI}{}]*{" defs "${text}")
        foreach(def IN LISTS defs)
            string(REGEX MATCH "^\n[a-z]+ ([A-Za-z0-9_]+)" _ "${def}")
            list(APPEND owners_${CMAKE_MATCH_1} ${folder})
        endforeach()
    endif()
endforeach()

# The lowest tier that declares a class, or nothing when no folder does.
function(lowest_owner name out)
    set(best "")
    foreach(owner IN LISTS owners_${name})
        if(NOT best OR tier_${owner} LESS tier_${best})
            set(best ${owner})
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

# f: the functions of `text` (in `file`) that the pattern named finds, above 100 lines.
macro(long_functions pattern_variable)
    string(REGEX MATCHALL "${${pattern_variable}}" _functions "${text}")
    foreach(_function IN LISTS _functions)
        count_newlines("${_function}" _length)
        math(EXPR _length "${_length} - 1")
        if(_length GREATER 100)
            string(REGEX MATCH "([A-Za-z_~][A-Za-z0-9_:~]*)\\(" _ "${_function}")
            set(_name "${CMAKE_MATCH_1}")
            get_filename_component(_file_name "${file}" NAME)
            allowance(long_functions "${_file_name}:${_name}" _reason)
            if(NOT _reason)
                line_of("${text}" "${_function}" _line)
                report(long_functions "${file}:${_line}" "${_name}: ${_length} lines")
            endif()
        endif()
    endforeach()
endmacro()

# The reason a budget exception gives for `key`, or nothing; remembers which exceptions are used.
macro(allowance rule key out)
    set(${out} "")
    foreach(_allowed IN LISTS ${rule}_allowed)
        if(_allowed MATCHES "^([^|]*)\\|(.*)" AND CMAKE_MATCH_1 STREQUAL "${key}")
            set(${out} "${CMAKE_MATCH_2}")
            list(APPEND used_allowances "${key}")
        endif()
    endforeach()
endmacro()
set(used_allowances "")

# A function definition at namespace scope: its first line at column 0, continuation lines
# indented, "{" and "}" alone at column 0 (the project's format).
set(function_pattern "\n[A-Za-z_~][^\n]*\n([ \t][^\n]*\n)*{\n(([ \t#][^\n]*)?\n)*}\n")
# One defined inside a class body: the same, indented once, its head naming a call.
set(member_function_pattern "\n    [A-Za-z_~][^\n(]*\\([^\n]*\n(     [^\n]*\n)*    {\n((     [^\n]*|#[^\n]*|[ \t]*)\n)*    }\n")
# A class at namespace scope: its head at column 0, its body up to the "}" at column 0 that
# closes it. Its members are the lines indented once; deeper lines continue them, or belong to
# nested types and inline bodies.
set(class_pattern "\n(class|struct) [A-Za-z_][A-Za-z0-9_]*[^${SEMI}{}]*{\n(([^}\n][^\n]*)?\n)*}${SEMI}")

# The functions and data members a class body declares, as "functions|data".
function(class_members body out)
    string(REGEX MATCHALL "\n    [^ \t\n/{}#][^\n]*" lines "${body}")
    set(functions 0)
    set(data 0)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line MATCHES "^(Q_[A-Z_]+|using|friend|enum|class|struct|union|typedef|static_assert|template|public|protected|private)([^A-Za-z0-9_]|$)")
            continue()
        endif()
        # Template arguments may hold a call's parentheses (std::function<void()>): taken off
        # first, innermost out; what comes before an initializer tells a function from data.
        while(line MATCHES "<[^<>]*>")
            string(REGEX REPLACE "<[^<>]*>" "" line "${line}")
        endwhile()
        string(REGEX REPLACE "[={].*" "" head "${line}")
        if(head MATCHES "\\(")
            math(EXPR functions "${functions} + 1")
        else()
            math(EXPR data "${data} + 1")
        endif()
    endforeach()
    set(${out} "${functions}|${data}" PARENT_SCOPE)
endfunction()
set(class_figures "")

foreach(file IN LISTS sources)
    string(REGEX MATCH "^src/([^/]+)/" _ "${file}")
    set(folder ${CMAKE_MATCH_1})
    set(text "${text_${file}}")

    # a, b: includes.
    string(REGEX MATCHALL "\n#include \"[A-Za-z]+/[^\"\n]*\"" includes "${text}")
    foreach(include IN LISTS includes)
        string(REGEX MATCH "\"([A-Za-z]+)/" _ "${include}")
        set(to ${CMAKE_MATCH_1})
        if(to STREQUAL folder OR NOT to IN_LIST folders)
            continue()
        endif()
        string(STRIP "${include}" shown)
        if(tier_${to} GREATER tier_${folder})
            line_of("${text}" "${include}" line)
            report(upward "${file}:${line}" "${shown}: ${folder} (T${tier_${folder}}) includes ${to} (T${tier_${to}})")
        elseif(NOT to IN_LIST reach_${folder})
            line_of("${text}" "${include}" line)
            report(undeclared "${file}:${line}" "${shown}: ${folder} does not link ${to}")
        endif()
    endforeach()

    # h: the process's instances are handed down by App's assembly, never looked up below it.
    # Definitions (a head at column 0) stay; strings and comments are read as blanks.
    if(NOT folder STREQUAL "App")
        string(REGEX REPLACE "\"([^\"\n${BS}]|${BS}[^\n])*\"" "\"\"" code "${text}")
        string(REGEX REPLACE "//[^\n]*" "" code "${code}")
        string(REGEX REPLACE "\n[A-Za-z_][^\n(=]*::shared\\(\\)" "\n" code "${code}")
        get_filename_component(file_name "${file}" NAME)
        set(line 0)   # the text starts with the newline read_source adds
        while(code MATCHES "([A-Za-z_][A-Za-z0-9_:]*::shared|${retired_locators})\\(\\)")
            set(call "${CMAKE_MATCH_0}")
            string(FIND "${code}" "${call}" at)
            string(SUBSTRING "${code}" 0 ${at} before)
            string(LENGTH "${call}" length)
            math(EXPR at "${at} + ${length}")
            string(SUBSTRING "${code}" ${at} -1 code)
            count_newlines("${before}" lines)
            math(EXPR line "${line} + ${lines}")
            allowance(locators "${file_name}" reason)
            if(NOT reason)
                report(locators "${file}:${line}" "${call}: take it as a constructor argument from App's assembly")
            endif()
        endwhile()
    endif()

    # c: forward declarations.
    string(REGEX MATCHALL "\n(class|struct) [A-Za-z_][A-Za-z0-9_]*${SEMI}" declarations "${text}")
    foreach(declaration IN LISTS declarations)
        string(REGEX MATCH " ([A-Za-z0-9_]+)" _ "${declaration}")
        set(name ${CMAKE_MATCH_1})
        lowest_owner(${name} owner)
        if(owner AND tier_${owner} GREATER tier_${folder})
            line_of("${text}" "${declaration}" line)
            report(forward "${file}:${line}" "${name} is declared in ${owner} (T${tier_${owner}}), above ${folder} (T${tier_${folder}})")
        endif()
    endforeach()

    long_functions(member_function_pattern)
    if(file MATCHES "\\.h$")
        # f: class sizes.
        string(REGEX MATCHALL "${class_pattern}" classes "${text}")
        foreach(class IN LISTS classes)
            string(REGEX MATCH "^\n[a-z]+ ([A-Za-z0-9_]+)" _ "${class}")
            set(name "${CMAKE_MATCH_1}")
            class_members("${class}" figures)
            string(REPLACE "|" ";" figures "${figures}")
            list(GET figures 0 functions)
            list(GET figures 1 data)
            math(EXPR members "${functions} + ${data}")
            if(name IN_LIST watched_classes)
                list(APPEND class_figures "${name}: ${functions} functions, ${data} data members (${members})")
            endif()
            if(members GREATER 60)
                allowance(big_classes "${name}" reason)
                if(NOT reason)
                    line_of("${text}" "${class}" line)
                    report(big_classes "${file}:${line}" "${name}: ${functions} functions, ${data} data members (${members})")
                endif()
            endif()
        endforeach()

        # e: forwarding headers.
        string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" body "${text}")
        string(REGEX REPLACE "//[^\n]*" "" body "${body}")
        string(REGEX REPLACE "#pragma once" "" body "${body}")
        string(REGEX REPLACE "[ \t\n]+" "\n" body "${body}")
        if(body MATCHES "^(\n#include\n[^\n]+)+\n?$")
            string(REGEX REPLACE "\n#include\n" " " targets "${body}")
            string(STRIP "${targets}" targets)
            report(forwarding "${file}:1" "only includes ${targets}")
        endif()
        continue()
    endif()

    # d: members defined a folder away from their class (column 0 of a .cpp only, so calls
    # inside bodies never count).
    string(REGEX MATCHALL "\n[A-Za-z_~][^\n=]*[A-Za-z0-9_>]::[A-Za-z_~][^\n]*" heads "${text}")
    foreach(head IN LISTS heads)
        if(NOT head MATCHES "([A-Z][A-Za-z0-9_]*)(::[A-Za-z_][A-Za-z0-9_]*)*::(~?[A-Za-z_][A-Za-z0-9_]*|operator[^(]*)\\(")
            continue()
        endif()
        set(name ${CMAKE_MATCH_1})
        if(owners_${name} AND NOT folder IN_LIST owners_${name})
            line_of("${text}" "${head}" line)
            list(GET owners_${name} 0 owner)
            report(members "${file}:${line}" "${name}::${CMAKE_MATCH_3} is defined in ${folder}, ${name} is declared in ${owner}")
        endif()
    endforeach()

    # f: budgets.
    count_newlines("${text}" length)
    math(EXPR length "${length} - 1")
    get_filename_component(file_name "${file}" NAME)
    if(length GREATER 1000)
        allowance(big_files "${file_name}" reason)
        if(NOT reason)
            report(big_files "${file}:1" "${length} lines")
        endif()
    endif()
    long_functions(function_pattern)
endforeach()

foreach(rule IN ITEMS big_files long_functions big_classes locators)
    foreach(allowed IN LISTS ${rule}_allowed)
        string(REGEX MATCH "^[^|]*" key "${allowed}")
        if(NOT key IN_LIST used_allowances)
            report(${rule} "scripts/check-layering.cmake" "the exception for ${key} is no longer needed (or its file moved away from its name)")
        endif()
    endforeach()
endforeach()

# g: tests that wait a fixed time and then assert.
set(waits_total 0)
file(GLOB_RECURSE tests RELATIVE "${ROOT}" "${ROOT}/tests/*.cpp")
foreach(file IN LISTS tests)
    read_source("${ROOT}/${file}" text)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(spin|sleep_for|qWait)\\(" all "${text}")
    list(LENGTH all count)
    math(EXPR waits_total "${waits_total} + ${count}")
    if(count EQUAL 0)
        continue()
    endif()
    string(REGEX MATCHALL "\nTEST(_F|_P)?\\([^\n]*\n([ \t][^\n]*\n)*{\n(([ \t#][^\n]*)?\n)*}\n" bodies "${text}")
    foreach(body IN LISTS bodies)
        string(REGEX MATCH "\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)" _ "${body}")
        set(test "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
        line_of("${text}" "${body}" first)
        set(rest "${body}")
        set(offset -1)   # the body starts with the newline before its first line
        while(rest MATCHES "[^A-Za-z0-9_](spin|sleep_for|qWait)\\(")
            string(FIND "${rest}" "${CMAKE_MATCH_0}" at)
            math(EXPR at "${at} + 1")
            string(SUBSTRING "${rest}" 0 ${at} before)
            string(SUBSTRING "${rest}" ${at} -1 rest)
            count_newlines("${before}" lines)
            math(EXPR offset "${offset} + ${lines}")
            if(rest MATCHES "(EXPECT|ASSERT)_")
                math(EXPR line "${first} + ${offset}")
                string(REGEX MATCH "^[^\n]*" call "${rest}")
                report(waits "${file}:${line}" "${test}: ${call}")
            endif()
        endwhile()
    endforeach()
endforeach()

# The report, grouped by rule.
message("Layering of ${ROOT}: ${CMAKE_CURRENT_LIST_FILE}")
message("Folder links checked:")
foreach(folder IN LISTS folders)
    list(JOIN links_${folder} " " shown)
    message("  ${folder} (T${tier_${folder}}) -> ${shown}")
endforeach()
set(failed "")
set(summary "")
foreach(rule IN LISTS rules)
    list(LENGTH found_${rule} count)
    set(advisory "")
    foreach(entry IN LISTS advisory_rules)
        if(entry MATCHES "^${rule}\\|(.*)")
            set(advisory " (advisory: ${CMAKE_MATCH_1})")
        endif()
    endforeach()
    list(APPEND summary "  ${count}  ${title_${rule}}${advisory}")
    if(count EQUAL 0)
        continue()
    endif()
    message("\n== ${title_${rule}}: ${count}${advisory}")
    list(SORT found_${rule} COMPARE NATURAL)
    foreach(entry IN LISTS found_${rule})
        message("  ${entry}")
    endforeach()
    if(NOT advisory)
        list(APPEND failed ${rule})
    endif()
endforeach()
message("\nFixed-duration waits in tests (spin, sleep_for, qWait), all uses: ${waits_total}")
message("Declared functions and data members of the watched classes:")
list(SORT class_figures)
foreach(line IN LISTS class_figures)
    message("  ${line}")
endforeach()
message("Counts per rule:")
foreach(line IN LISTS summary)
    message("${line}")
endforeach()
if(failed)
    message(FATAL_ERROR "The layering check failed (${failed}).")
endif()
