# g++ 12 miscompiles a lambda or a brace-initialised aggregate temporary inside a co_await
# expression: the object is built in one frame slot and read and destroyed from another (a
# destructor runs on memory that was never constructed). Such temporaries must be named before
# the co_await. This check finds lambdas and brace-initialised temporaries (`Type{...}`) written
# inside a co_await statement in the given folders.
#   cmake -DROOTS="src;tests" -P check-coroutine-temporaries.cmake
set(found 0)
foreach(root IN LISTS ROOTS)
    file(GLOB_RECURSE files "${root}/*.h" "${root}/*.cpp")
    foreach(f IN LISTS files)
        file(READ "${f}" text)
        string(REGEX MATCHALL "co_await[^;]*;" statements "${text}")
        foreach(s IN LISTS statements)
            if(s MATCHES "\\[[^]\n]*\\][ \t\n]*(mutable|\\(|\\{|->)")
                string(SUBSTRING "${s}" 0 160 head)
                message("${f}: a lambda inside a co_await expression: ${head}")
                set(found 1)
            elseif(s MATCHES "[A-Za-z0-9_>]\\{|\\{[ \t\n]*\\.[a-z]")
                string(SUBSTRING "${s}" 0 160 head)
                message("${f}: a brace-initialised temporary inside a co_await expression: ${head}")
                set(found 1)
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "Name the temporary in a variable before the co_await (g++ 12 coroutine fault).")
endif()
