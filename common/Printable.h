// Texts from packages, ledgers, the registry and the file system as the user is shown them: a
// name cannot move the cursor, rewrite a line, retitle the window or turn the text around it.
#pragma once

#include <string>

// What a text may keep of its layout.
enum class TextShape {
    Line,      // one line: a name, a path
    Paragraph, // a description or a message: line feeds and tabs stay
};

// The text with every character that would act rather than show escaped: C0 controls (but line
// feed and tab in a paragraph) and DEL as "\x1b", C1 controls, the bidirectional overrides,
// embeddings, isolates and marks and the line and paragraph separators as "\u202e", and each
// byte that is not part of valid UTF-8 as "\xff". Everything else is kept as it is.
std::string Printable(const std::string& text, TextShape shape = TextShape::Line);
