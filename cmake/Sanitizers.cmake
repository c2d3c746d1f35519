if(OVRA_SANITIZE STREQUAL "address")
  # At -O1 with ASan, gcc 12 reports std::function members of libstdc++'s own
  # regex automaton as maybe uninitialized (a known false positive inside
  # <regex>); the optimised default build keeps the warning.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-maybe-uninitialized>)
  add_link_options(-fsanitize=address,undefined)
elseif(OVRA_SANITIZE STREQUAL "thread")
  # gcc warns that TSan does not model atomic_thread_fence (asio uses it); the
  # sanitizer still sees the atomics around it, so the warning is noise here.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-tsan>)
  add_link_options(-fsanitize=thread)
elseif(NOT OVRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown OVRA_SANITIZE '${OVRA_SANITIZE}'")
endif()
