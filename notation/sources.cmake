# Sources of notation/, listed one per line.
set(QX_SOURCES
  notation/note_notation.cpp
  notation/tag_notation.cpp
  notation/track_writer.cpp
  notation/file_writer.cpp
  notation/xml_writer.cpp
  notation/musicxml_layout.cpp
  notation/musicxml_writer.cpp
)
