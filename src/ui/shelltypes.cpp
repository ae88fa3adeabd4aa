#include "ui/shelltypes.h"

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
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
      // Like the shell: an unknown extension still names its kind.
      const auto dot = name.rfind('.');
      if (dot == std::string::npos || dot + 1 == name.size()) return false;
      typeName = QString::fromStdString(name.substr(dot + 1)).toUpper().toStdString() + " File";
      return true;
    }
    typeName = type.comment().toStdString();
    return !typeName.empty();
  });
}

}  // namespace pelmore::ui
