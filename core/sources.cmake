# Sources of core/, listed one per line.
set(QX_SOURCES
  core/caches.cpp
  core/fraction.cpp
  core/object_pool.cpp
  core/exact_order.cpp
  core/time_convert.cpp
  core/musical_object.cpp
  core/meta_object.cpp
  core/voice_index.cpp
  core/text_writer.cpp
)
