// What a saved picture carries besides its bytes, in the browser: the
// page's files have no extended attributes, so only the note of the view.
#include "app/tags.h"

ImageView gImageView{false, {}};

void tagSavedPicture(int, SDL_Surface*) {}
