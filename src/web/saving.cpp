// Saving a picture in the browser: its BMP bytes from the writer here
// (bmp.h), as the browser's SDL has none; and no extended attributes,
// which the page's files do not have, so only the note of the view.
#include "app/bmp.h"
#include "app/tags.h"
#include "web/bmp.h"

ImageView gImageView{false, {}};

void tagSavedPicture(int, SDL_Surface*) {}

size_t bmpBytes(SDL_Surface* image, uint8_t* out, size_t capacity, const char** why) {
  return writeBmp(image, out, capacity, why);
}
