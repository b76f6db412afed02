// The one place Asio's non-template code is compiled (see CMakeLists.txt).
#include <asio/impl/src.hpp>
