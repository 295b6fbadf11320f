#pragma once

// Destroys the objects of a chain from head on, each linked to the next by
// the member link, up to (not including) until. A loop, not a recursion: a
// track's chain holds a note for every note of the piece.
template <typename T>
void DeleteLinked(T* head, T* T::*link, const T* until = nullptr) {
  while (head && head != until) {
    T* rest = head->*link;
    delete head;
    head = rest;
  }
}
