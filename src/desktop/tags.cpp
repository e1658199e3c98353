// The view of a saved picture as extended attributes of its file.
#include "app/tags.h"

#include <sys/xattr.h>

#include <cstdio>
#include <cstring>

#include "app/app.h"

ImageView gImageView{false, {}};

void tagSavedPicture(int fd, SDL_Surface* image) {
  if (gView == nullptr || image != gView->image || !gImageView.valid) return;
  char line[512];
  describeView(gImageView.record, line, sizeof line);
  // The first refusal (ENOTSUP, a quota, a size limit) ends the tagging.
  if (fsetxattr(fd, "user.xdg.comment", line, strlen(line), 0) != 0) return;
  NamedField fields[VIEW_FIELDS];
  namedViewFields(gImageView.record, ATTRIBUTE_SPACE, fields);
  for (const NamedField& f : fields) {
    if (fsetxattr(fd, f.name.text, f.value, strlen(f.value), 0) != 0) return;
  }
}
