# Media library sources (probe, tags, database), added to saisei_core by player/CMakeLists.txt.
