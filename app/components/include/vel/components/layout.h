// Layouts: building components from a component stream and writing them back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "vel/components/controls.h"
#include "vel/components/stream.h"

namespace vel::components {

// A stream that does not describe components this program can build. The message names the
// component and property concerned; a codec error keeps its byte offset or line.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadedLayout {
    Component* root = nullptr;
    stream::Format format = stream::Format::Binary;  // the form to save in
};

// Builds the stream's components, all owned by owner; the root control is placed in parent (may
// be null) and every nested control in the control it is nested in. Unknown properties are kept.
// On any error everything this load created is freed and LayoutError (or stream::StreamError)
// is thrown; the owner is left as it was.
LoadedLayout loadLayout(Component& owner, TControl* parent, std::string_view bytes);
Component* loadLayoutText(Component& owner, TControl* parent, std::string_view text);

// The stream object of a component: known properties in table order (base first) without those
// equal to their default, then the unknown ones; child controls nested; non-visual components
// that were loaded nested in the tree at root level.
stream::Object writeComponent(Component& root);
std::string writeLayout(Component& root, stream::Format format);

}  // namespace vel::components
