# The shipped language files go into the test program as module resources.
vantrell_add_resources(test_i18n DESCRIPTION test_i18n.res
  DEPENDS ../../src/i18n/lang/vtriEnglish.txt ../../src/i18n/lang/vtriGerman.txt
          ../../src/i18n/lang/vtriFrench.txt)
