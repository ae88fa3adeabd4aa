/*
 * Installs the callback that names file types for the engine. Directories get the MIME database's
 * description of inode/directory, and files are looked up by extension with a cache per extension.
 * An unknown extension gets its upper-cased text plus " File", and the callback returns false when
 * no name can be given.
 */
#include "ui/shelltypes.h"

#include <QHash>
#include <QMimeDatabase>

#include "foundation/helpers.h"

namespace pelmore::ui {

void InstallShellTypeNames() {
  SetShellTypeNamePort([](const std::string& name, uint32_t attributes, std::string& typeName) {
    static const QMimeDatabase db;
    if (attributes & kShellAttrDirectory) {
      typeName = db.mimeTypeForName(QStringLiteral("inode/directory")).comment().toStdString();
      return !typeName.empty();
    }
    // One database lookup per extension: a folder of thousands of files has few.
    static QHash<QString, std::string> byExtension;
    const auto dot = name.rfind('.');
    // The key is the lower-cased extension including its dot, so "A.TXT" and "b.txt" share one
    // entry; names without a dot are never cached.
    const QString key = dot == std::string::npos ? QString() : QString::fromStdString(name.substr(dot)).toLower();
    if (!key.isEmpty()) {
      const auto hit = byExtension.constFind(key);
      if (hit != byExtension.constEnd()) {
        typeName = *hit;
        return !typeName.empty();
      }
    }
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
      // Like the shell: an unknown extension still names its kind.
      if (dot == std::string::npos || dot + 1 == name.size()) return false;
      // Example: "data.xyz" with no known type gives "XYZ File".
      typeName = QString::fromStdString(name.substr(dot + 1)).toUpper().toStdString() + " File";
    } else {
      typeName = type.comment().toStdString();
    }
    // Both database names and made-up names are cached.
    if (!key.isEmpty()) byExtension.insert(key, typeName);
    return !typeName.empty();
  });
}

}  // namespace pelmore::ui
