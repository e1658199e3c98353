// What a saved picture carries besides its bytes: the view it was drawn
// from, in extended attributes of the file, for quendrik-render --like.
#pragma once

#include <SDL.h>

#include "view/record.h"

// The view the view's image was last drawn from; valid false for the colour
// table, which no view gives.
struct ImageView {
  bool valid;
  ViewRecord record;
};
extern ImageView gImageView;

// Sets the view of `image` on the open file fd (a temporary file about to be
// renamed into place) when it is the view's image with a view: user.xdg.comment
// the readable line, user.quendrik.NAME each field. A file system without
// extended attributes, or one refusing them, goes without: the picture
// itself is saved all the same.
void tagSavedPicture(int fd, SDL_Surface* image);
