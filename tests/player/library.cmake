# Suites of the media library are added here.
