/*
 * Finds where a name's last path component begins and which dot starts its extension, then cuts
 * the name at these indexes, working on the text alone without asking the file system.
 */
#include "reading/file_ext.h"

namespace kelvane {

namespace {

qsizetype lastComponentStart(const QString& name) {
    for (qsizetype i = name.size(); i > 0; --i) {
        const QChar c = name[i - 1];
        if (c == u'\\' || c == u'/' || c == u':')
            return i;
    }
    return 0;
}

// Index of the dot that starts the extension, or -1 when there is none.
qsizetype extensionDot(const QString& name) {
    const qsizetype start = lastComponentStart(name);
    const qsizetype dot = name.lastIndexOf(u'.');
    // The last dot may belong to a directory: in "a.b/c" it is at 1, before the start 4, so there
    // is no extension. Equality rules out a leading dot, as in ".profile".
    return dot > start ? dot : -1;
}

} // namespace

QString upperExtension(const QString& name) {
    const qsizetype dot = extensionDot(name);
    QString ext = dot < 0 ? QString() : name.mid(dot);
    for (QChar& c : ext)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    return ext;
}

QString withExtension(const QString& name, QStringView extension) {
    const qsizetype dot = extensionDot(name);
    return (dot < 0 ? name : name.left(dot)) + extension.toString();
}

QString withWavExtension(const QString& name) {
    return withExtension(name, u".wav");
}

QString proposedWavName(const QString& name) {
    const QString output = withWavExtension(name);
    return output.mid(lastComponentStart(output));
}

} // namespace kelvane
