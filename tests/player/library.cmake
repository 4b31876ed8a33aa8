# Suites of the media library are added here.
saisei_add_test(tst_medialibrary tst_medialibrary.cpp)
