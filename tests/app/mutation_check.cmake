# The whole program on every prefix of each conversion seed and on 10,000
# mutations of it, each seed in shards that CTest runs in parallel. The seeds
# are listed when CMake configures: re-run it after adding one.
add_executable(quaverix_mutation_check tests/app/mutation_check.cpp
  fuzz/conversion_run.cpp fuzz/scratch_files.cpp)
target_link_libraries(quaverix_mutation_check PRIVATE quaverix_core)
target_compile_options(quaverix_mutation_check PRIVATE ${QX_WARNINGS})

set(QX_MUTATIONS 10000)
set(QX_MUTATION_SHARDS 4)
file(GLOB QX_CONVERSION_SEEDS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/corpus/conversion/*.mid)
math(EXPR QX_LAST_SHARD "${QX_MUTATION_SHARDS} - 1")
foreach(seed ${QX_CONVERSION_SEEDS})
  get_filename_component(name ${seed} NAME_WE)
  foreach(shard RANGE ${QX_LAST_SHARD})
    add_test(NAME WholeProgram.PrefixesAndMutations.${name}.${shard}
      COMMAND quaverix_mutation_check ${seed} ${QX_MUTATIONS} ${shard}/${QX_MUTATION_SHARDS})
    set_tests_properties(WholeProgram.PrefixesAndMutations.${name}.${shard} PROPERTIES
      TIMEOUT 3000 LABELS mutation)
  endforeach()
endforeach()
