// The shared library is the korvo-ffi component linked whole; see CMakeLists.txt.
