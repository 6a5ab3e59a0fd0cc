// Beast is compiled once here (BOOST_BEAST_SEPARATE_COMPILATION), like Asio in AsioImpl.cpp:
// the WebSocket client and the loopback servers only parse its declarations.
#include <boost/beast/src.hpp>
