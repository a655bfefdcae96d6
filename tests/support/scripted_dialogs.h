// Dialog answers given by a test instead of a user.
#pragma once

#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace kelvane::test {

class ScriptedDialogs : public platform::Dialogs {
public:
    // Answers to file dialogs, in order: a name, or nullopt for Cancel.
    std::deque<std::optional<QString>> fileAnswers;
    // Answers to confirmations, in order: true for OK.
    std::deque<bool> confirmAnswers;
    // The answer to a failure report: true to carry on.
    bool failureAnswer = true;
    // Runs inside the next file dialog, as a user's action would.
    std::function<void()> duringFileDialog;

    std::vector<platform::FileDialogOptions> fileDialogs;
    std::vector<QString> errors;
    std::vector<QString> confirmations;
    std::vector<QString> failures;

    std::optional<QString> chooseFile(QWidget*,
                                      const platform::FileDialogOptions& options) override {
        fileDialogs.push_back(options);
        if (auto action = std::exchange(duringFileDialog, nullptr))
            action();
        if (fileAnswers.empty()) {
            ADD_FAILURE() << "a file dialog was shown that the test did not expect";
            return std::nullopt;
        }
        const bool chosen = fileAnswers.front().has_value();
        const QString name = fileAnswers.front().value_or(QString());
        fileAnswers.pop_front();
        return chosen ? std::optional<QString>(name) : std::nullopt;
    }
    // Several names at once: an answer's lines.
    QStringList chooseFiles(QWidget*, const platform::FileDialogOptions& options) override {
        fileDialogs.push_back(options);
        if (auto action = std::exchange(duringFileDialog, nullptr))
            action();
        if (fileAnswers.empty()) {
            ADD_FAILURE() << "a file dialog was shown that the test did not expect";
            return {};
        }
        const QString names = fileAnswers.front().value_or(QString());
        fileAnswers.pop_front();
        return names.isEmpty() ? QStringList{} : names.split(u'\n');
    }
    // A folder: the next of the file dialogs' answers.
    std::optional<QString> chooseFolder(QWidget*, const QString& title) override {
        platform::FileDialogOptions options;
        options.fileName = title;
        return chooseFile(nullptr, options);
    }
    void showError(QWidget*, const QString& text) override { errors.push_back(text); }
    bool confirm(QWidget*, const QString& text) override {
        confirmations.push_back(text);
        if (confirmAnswers.empty()) {
            ADD_FAILURE() << "an unexpected confirmation: " << text.toStdString();
            return false;
        }
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    bool reportFailure(QWidget*, const QString& text) override {
        failures.push_back(text);
        return failureAnswer;
    }
};

} // namespace kelvane::test
