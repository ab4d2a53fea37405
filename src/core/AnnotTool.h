#pragma once
// The annotation tool of a reader tab that acts on the page: at most one at a
// time. (The delete mode is not one of them: it may be on beside any.)

namespace tavirel {

enum class AnnotTool { None, TextSelect, Highlight, Rect, Pen, Text };

// The tools a toolbar shows a button for, in no particular order.
inline constexpr AnnotTool AnnotToolButtons[] = {AnnotTool::TextSelect, AnnotTool::Highlight, AnnotTool::Rect,
                                                 AnnotTool::Pen, AnnotTool::Text};

}  // namespace tavirel
