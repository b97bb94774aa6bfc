#pragma once

#include <QString>

#include <optional>

class ProcHandler;

// The window's way of asking the user a runner's prompt other than
// "Password": a modal input dialog with the runner's label as plain text and
// a hidden answer. Returns no value when the user cancels or when there is no
// widget application to ask in. (While ProcHandler::closePrompts holds
// prompts closed, a handler does not call it.)
std::optional<QString> askInDialog(const QString& label, const QString& initialText);

// Gives the handler askInDialog as its prompt, and lets
// ProcHandler::closePrompts close the dialog that is open.
void installDialogPrompt(ProcHandler* handler);
