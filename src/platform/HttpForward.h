#pragma once
// The HTTP library's types that the page server's headers name, declared without the library's header.

namespace httplib {
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib
